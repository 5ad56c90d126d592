import { useCallback } from "react";
import { apiClient } from "@/lib/api";
import { useAuth } from "@/lib/auth";
import { loadDocument, useRouter } from "@/lib/router";
import { CallbackView } from "./callback-view";

export default function AuthCallbackPage() {
  const { refreshUser } = useAuth();
  const { location, navigate } = useRouter();
  const complete = useCallback(
    async (accessToken: string, refreshToken: string) => {
      await apiClient.setTokens(accessToken, refreshToken);
      return (await refreshUser()) !== null;
    },
    [refreshUser],
  );
  return <CallbackView search={location.search} complete={complete} navigate={navigate} openLink={loadDocument} />;
}

import { LoadingView } from "@/components/loading-view";

export default function AuthCallbackRoute() {
  return <LoadingView />;
}

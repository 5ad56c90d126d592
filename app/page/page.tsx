import { useEffect, useState } from "react";
import { ProductMark } from "@/components/auth/marks";
import { LoadingView } from "@/components/loading-view";
import { useAuth } from "@/lib/auth";
import { useRouter } from "@/lib/router";
import { LoginForm } from "./login-form";

const SLOW_NOTE_MS = 3000;

export default function LoginPage() {
  const { user, loading } = useAuth();
  const { navigate } = useRouter();
  const [slow, setSlow] = useState(false);

  useEffect(() => {
    if (!loading) return;
    const timer = setTimeout(() => setSlow(true), SLOW_NOTE_MS);
    return () => clearTimeout(timer);
  }, [loading]);

  useEffect(() => {
    if (!loading && user) navigate("/home");
  }, [loading, user, navigate]);

  if (loading) {
    return (
      <LoadingView>
        {slow && (
          <p className="max-w-sm text-center text-sm">
            This is taking longer than expected. If this continues, the app will automatically show the login page.
          </p>
        )}
      </LoadingView>
    );
  }
  if (user) return null;
  return (
    <main className="flex min-h-svh flex-col items-center justify-center gap-6 bg-muted p-6 md:p-10">
      <div className="flex w-full max-w-sm flex-col gap-6">
        <ProductMark />
        <LoginForm />
        {/* The kit's muted text is too faint on the muted background (under 4.5:1): a darker grey here. */}
        <div className="text-center text-xs text-balance text-neutral-600">
          By clicking continue, you agree to our <a className="underline underline-offset-4">Terms of Service</a> and{" "}
          <a className="underline underline-offset-4">Privacy Policy</a>.
        </div>
      </div>
    </main>
  );
}

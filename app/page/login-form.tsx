import { useEffect, useState, type FormEvent } from "react";
import { AppleMark, FormError, GoogleMark, OtherFormLine } from "@/components/auth/marks";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { SeparatorWithText } from "@/components/ui/separator";
import { Spinner } from "@/components/ui/spinner";
import { apiClient, isServerUnreachable, SERVER_UNREACHABLE } from "@/lib/api";
import { useAuth } from "@/lib/auth";
import { biometricUnlock, isBiometricEnabled } from "@/lib/biometric";
import { failureText } from "@/lib/failure-text";
import { startProviderSignIn, type Provider } from "@/lib/provider-sign-in";
import { useRouter } from "@/lib/router";

export function LoginForm() {
  const { login, refreshUser } = useAuth();
  const { navigate } = useRouter();
  const [biometric, setBiometric] = useState(false);
  const [showEmail, setShowEmail] = useState(false);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [working, setWorking] = useState(false);
  const [unlocking, setUnlocking] = useState(false);
  const [provider, setProvider] = useState<Provider | null>(null);
  const [error, setError] = useState("");

  useEffect(() => {
    let live = true;
    void isBiometricEnabled().then((on) => live && setBiometric(on));
    return () => {
      live = false;
    };
  }, []);

  async function onSubmit(e: FormEvent) {
    e.preventDefault();
    setError("");
    setWorking(true);
    try {
      await login(email, password);
      navigate("/home");
    } catch (err) {
      // A refusal says only "Login failed" (the cause goes to the console); no answer at all says so.
      console.warn("Login failed:", failureText(err));
      setError(isServerUnreachable(err) ? SERVER_UNREACHABLE : "Login failed");
    } finally {
      setWorking(false);
    }
  }

  async function onBiometric() {
    setError("");
    setUnlocking(true);
    try {
      const refreshToken = await biometricUnlock();
      if (!refreshToken) throw new Error("Biometric authentication failed or cancelled");
      await apiClient.setTokens("", refreshToken);
      await apiClient.refresh();
      // Signed in as whoever the kept token belongs to: checked against the data's owner like any sign-in.
      await refreshUser();
      navigate("/home");
    } catch (err) {
      setError(failureText(err, "Biometric login failed. Please log in with your email and password."));
    } finally {
      setUnlocking(false);
    }
  }

  function onProvider(p: Provider) {
    setProvider(p);
    setError("");
    void startProviderSignIn(p);
  }

  const providerButton = (p: Provider, label: string, Mark: typeof AppleMark) => (
    <Button variant="outline" className="w-full" type="button" disabled={provider !== null} onClick={() => onProvider(p)}>
      {provider === p ? (
        <>
          <Spinner />
          Redirecting...
        </>
      ) : (
        <>
          <Mark />
          {label}
        </>
      )}
    </Button>
  );

  return (
    <Card>
      <CardHeader className="text-center">
        <CardTitle className="text-xl">Welcome back</CardTitle>
        <CardDescription>Login with your Apple or Google account</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-4">
        {biometric && (
          <>
            <Button type="button" className="w-full" disabled={unlocking} onClick={onBiometric}>
              {unlocking ? "Authenticating..." : "Login with Touch ID / Windows Hello"}
            </Button>
            <SeparatorWithText>Or</SeparatorWithText>
          </>
        )}
        {providerButton("apple", "Login with Apple", AppleMark)}
        {providerButton("google", "Login with Google", GoogleMark)}
        <SeparatorWithText>Or continue with</SeparatorWithText>
        <Button variant="outline" type="button" className="w-full" onClick={() => setShowEmail((s) => !s)}>
          Login with Email
        </Button>
        {showEmail && (
          <form className="grid gap-4" onSubmit={onSubmit}>
            <div className="grid gap-2">
              <Label htmlFor="email">Email</Label>
              <Input
                id="email"
                type="email"
                placeholder="m@example.com"
                required
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            </div>
            <div className="grid gap-2">
              <div className="flex items-center">
                <Label htmlFor="password">Password</Label>
                <a className="ml-auto text-sm underline-offset-4 hover:underline">Forgot your password?</a>
              </div>
              <Input
                id="password"
                type="password"
                required
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </div>
            <Button type="submit" className="w-full" disabled={working}>
              {working ? "Logging in..." : "Login"}
            </Button>
            <OtherFormLine question="Don't have an account? " to="/auth/register" label="Sign up" />
          </form>
        )}
        <FormError message={error} />
      </CardContent>
    </Card>
  );
}

import { useState, type FormEvent } from "react";
import { AppleMark, FormError, GoogleMark, OtherFormLine } from "@/components/auth/marks";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { SeparatorWithText } from "@/components/ui/separator";
import { useAuth } from "@/lib/auth";
import { failureText } from "@/lib/failure-text";
import { startProviderSignIn } from "@/lib/provider-sign-in";
import { useRouter } from "@/lib/router";

const FIELDS = [
  { id: "firstName", label: "First Name", type: "text" },
  { id: "lastName", label: "Last Name", type: "text" },
  { id: "email", label: "Email", type: "email" },
  { id: "password", label: "Password", type: "password" },
  { id: "confirmPassword", label: "Confirm Password", type: "password" },
] as const;

type FieldId = (typeof FIELDS)[number]["id"];

// The backend's rule for a new account's password, checked here before anything is sent; counted in characters.
const MIN_PASSWORD_CHARS = 8;
const PASSWORD_TOO_SHORT = "Password must be at least 8 characters";

export default function RegisterPage() {
  const { register } = useAuth();
  const { navigate } = useRouter();
  const [showEmail, setShowEmail] = useState(false);
  const [values, setValues] = useState<Record<FieldId, string>>({
    firstName: "",
    lastName: "",
    email: "",
    password: "",
    confirmPassword: "",
  });
  const [working, setWorking] = useState(false);
  const [error, setError] = useState("");

  async function onSubmit(e: FormEvent) {
    e.preventDefault();
    setError("");
    if (values.password !== values.confirmPassword) {
      setError("Passwords do not match");
      return;
    }
    if ([...values.password].length < MIN_PASSWORD_CHARS) {
      setError(PASSWORD_TOO_SHORT);
      return;
    }
    setWorking(true);
    try {
      await register(values.email, values.password, values.firstName, values.lastName);
      navigate("/home");
    } catch (err) {
      setError(failureText(err, "Registration failed"));
    } finally {
      setWorking(false);
    }
  }

  return (
    <main className="flex min-h-svh flex-col items-center justify-center gap-6 bg-muted p-6 md:p-10">
      <div className="flex w-full max-w-sm flex-col gap-6">
        <Card>
          <CardHeader className="text-center">
            <CardTitle className="text-xl">Create your account</CardTitle>
            <CardDescription>Sign up with Apple, Google, or email</CardDescription>
          </CardHeader>
          <CardContent className="grid gap-4">
            <Button variant="outline" type="button" className="w-full" onClick={() => void startProviderSignIn("apple")}>
              <AppleMark />
              Sign up with Apple
            </Button>
            <Button variant="outline" type="button" className="w-full" onClick={() => void startProviderSignIn("google")}>
              <GoogleMark />
              Sign up with Google
            </Button>
            <SeparatorWithText>Or continue with email</SeparatorWithText>
            <Button variant="outline" type="button" className="w-full" onClick={() => setShowEmail((s) => !s)}>
              Sign up with Email
            </Button>
            {showEmail && (
              <form className="grid gap-4" onSubmit={onSubmit}>
                {FIELDS.map((f) => (
                  <div className="grid gap-2" key={f.id}>
                    <Label htmlFor={f.id}>{f.label}</Label>
                    <Input
                      id={f.id}
                      type={f.type}
                      required
                      value={values[f.id]}
                      onChange={(e) => setValues((v) => ({ ...v, [f.id]: e.target.value }))}
                    />
                  </div>
                ))}
                <Button type="submit" className="w-full" disabled={working}>
                  {working ? "Creating..." : "Create account"}
                </Button>
                <OtherFormLine question="Already have an account? " to="/" label="Log in" />
              </form>
            )}
            <FormError message={error} />
          </CardContent>
        </Card>
      </div>
    </main>
  );
}

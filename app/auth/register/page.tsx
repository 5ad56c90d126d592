import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { SeparatorWithText } from "@/components/ui/separator";

// The registration card's first view; the sign-in pages give it its form and its moves.
export default function RegisterRoute() {
  return (
    <div className="flex min-h-screen items-center justify-center bg-muted p-6">
      <Card className="w-full max-w-sm">
        <CardHeader className="text-center">
          <CardTitle className="text-xl">Create your account</CardTitle>
          <CardDescription>Sign up with Apple, Google, or email</CardDescription>
        </CardHeader>
        <CardContent className="grid gap-4">
          <Button variant="outline" className="w-full">
            Sign up with Apple
          </Button>
          <Button variant="outline" className="w-full">
            Sign up with Google
          </Button>
          <SeparatorWithText>Or continue with email</SeparatorWithText>
          <Button variant="outline" className="w-full">
            Sign up with Email
          </Button>
        </CardContent>
      </Card>
    </div>
  );
}

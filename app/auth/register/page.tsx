import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";

export default function RegisterRoute() {
  return (
    <div className="flex min-h-screen items-center justify-center p-4">
      <Card className="w-full max-w-md">
        <CardHeader>
          <CardTitle>Create Account</CardTitle>
          <CardDescription>Sign up for Orvanel</CardDescription>
        </CardHeader>
        <CardContent className="grid gap-2">
          <Button variant="outline">Continue with Apple</Button>
          <Button variant="outline">Continue with Google</Button>
        </CardContent>
      </Card>
    </div>
  );
}

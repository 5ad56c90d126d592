import { Separator } from "@/components/ui/separator";

export default function NotFoundRoute() {
  return (
    <main className="flex min-h-screen items-center justify-center">
      <div className="flex h-12 items-center gap-5">
        <h1 className="text-2xl font-medium">404</h1>
        <Separator orientation="vertical" />
        <h2 className="text-sm">This page could not be found.</h2>
      </div>
    </main>
  );
}

import { AppShell } from "./app-shell";

export default function HomeRoute() {
  return <AppShell />;
}

import { LoadingView } from "@/components/loading-view";

export default function LoginRoute() {
  return <LoadingView />;
}

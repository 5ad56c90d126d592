import { Toaster as Sonner, type ToasterProps } from "sonner";

export { toast } from "sonner";

/**
 * The one toast area of the program. Unlike the pages, which are always light, it follows the system's light
 * or dark setting, so it keeps the library's own light and dark colours.
 */
export function Toaster(props: ToasterProps) {
  return <Sonner theme="system" className="toaster group" {...props} />;
}

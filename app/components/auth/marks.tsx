// The product mark, the provider marks and the small shared parts of the sign-in pages.
import { AppleIcon, ShieldCheckIcon } from "lucide-react";
import type * as React from "react";
import { useRouter } from "@/lib/router";

export function ProductMark() {
  return (
    <div className="flex items-center gap-2 self-center font-medium">
      <div className="flex size-6 items-center justify-center bg-primary text-primary-foreground">
        <ShieldCheckIcon className="size-4" />
      </div>
      Orvanel
    </div>
  );
}

export const AppleMark = (props: React.ComponentProps<"svg">) => <AppleIcon aria-hidden {...props} />;

export function GoogleMark(props: React.ComponentProps<"svg">) {
  return (
    <svg viewBox="0 0 24 24" aria-hidden {...props}>
      <path
        fill="currentColor"
        d="M12.48 10.92v3.28h7.84c-.24 1.84-.85 3.18-1.73 4.1-1.08 1.08-2.76 2.26-5.71 2.26-4.57 0-8.14-3.69-8.14-8.26s3.57-8.26 8.14-8.26c2.47 0 4.27.97 5.6 2.22l2.31-2.31C18.75 1.97 16.13.5 12.48.5 5.87.5.31 5.87.31 12.5s5.56 12 12.17 12c3.57 0 6.27-1.17 8.37-3.36 2.16-2.16 2.84-5.21 2.84-7.66 0-.76-.05-1.47-.17-2.06H12.48z"
      />
    </svg>
  );
}

/** The red error line under a sign-in form. */
export function FormError({ message }: { message: string }) {
  return message ? (
    <p role="alert" className="text-center text-sm text-destructive">
      {message}
    </p>
  ) : null;
}

/** The line under a sign-in form that leads to the other form, inside this document. */
export function OtherFormLine({ question, to, label }: { question: string; to: string; label: string }) {
  const { navigate } = useRouter();
  return (
    <div className="text-center text-sm">
      {question}
      <a
        href={to}
        className="underline underline-offset-4"
        onClick={(e) => {
          e.preventDefault();
          navigate(to);
        }}
      >
        {label}
      </a>
    </div>
  );
}

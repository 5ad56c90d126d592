import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterAll, afterEach } from "vitest";
import { toast } from "@/components/ui/sonner";
import { resetSecureStoreMemory } from "@/lib/secure-store";
import { dropUnsavedProfile } from "@/lib/unsaved-profile";
import { WAIT_MS } from "./deadlines";
import { removeFakeShell } from "./fake-shell";

configure({ asyncUtilTimeout: WAIT_MS });

afterEach(() => {
  cleanup();
  // The toast library keeps its toasts beyond any toast area, and shows those still open in the next one:
  // a test's "saved" toast must not answer for a save of the next test.
  toast.dismiss();
  removeFakeShell();
  resetSecureStoreMemory();
  dropUnsavedProfile();
  window.localStorage.clear();
});

// The toast library removes a closed toast 200 ms later on a timer of its own; the file's page environment
// must still be there when it fires.
afterAll(() => new Promise((resolve) => setTimeout(resolve, 250)));

// jsdom's Blob lacks arrayBuffer(), which every web view has.
if (!Blob.prototype.arrayBuffer) {
  Blob.prototype.arrayBuffer = function arrayBuffer(this: Blob) {
    return new Promise<ArrayBuffer>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(this);
    });
  };
}

// jsdom has no media queries; the toast area asks for the system's colour scheme.
window.matchMedia ??= (query: string) =>
  ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
    dispatchEvent: () => false,
  }) as MediaQueryList;

// jsdom lacks the layout APIs that the command menu and popovers call.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};
Element.prototype.scrollIntoView ??= function scrollIntoView() {};
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.setPointerCapture ??= () => {};
Element.prototype.releasePointerCapture ??= () => {};

// Only in builds for the real-window tests (the automation build): the page modules on a global, so that
// the tests drive the real bridge, secure store and toast area. Release builds do not contain this module.
import { toast } from "sonner";
import { apiClient } from "./api";
import * as bridge from "./bridge";
import { secureStore } from "./secure-store";

export function installE2eHooks(): void {
  Object.defineProperty(window, "__orvanelE2E", { value: Object.freeze({ bridge, secureStore, toast, apiClient }) });
}

// The editor's autosave: one `ProfileAutosave` for the editor's life, watching the fields while the editor is
// mounted and storing what is unsaved when it is left; the editor shows its state.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { ProfileAutosave, type AutosaveOptions } from "./autosave-engine";

export function useProfileAutosave(options: AutosaveOptions = {}) {
  const containerRef = useRef<HTMLDivElement>(null);
  const [engine] = useState(() => new ProfileAutosave(() => containerRef.current, options));
  engine.options = options;
  const state = useSyncExternalStore(engine.subscribe, engine.current);
  useEffect(() => engine.open(), [engine]);
  useEffect(() => {
    const container = containerRef.current;
    return container ? engine.watch(container) : undefined;
  }, [engine]);
  return { containerRef, ...state, readFailed: engine.readFailed, hydrate: engine.hydrate, ready: engine.ready };
}

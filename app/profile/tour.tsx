// A short guided tour over the editor: each step highlights its target and places a card beside it.
import { XIcon } from "lucide-react";
import { useEffect, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import { Button } from "@/components/ui/button";

export interface TourStep {
  id: string;
  title: string;
  description: string;
  targetSelector: string;
}

export const HIGHLIGHT_CLASS = "tour-highlight";
const CARD_WIDTH = 380;

/** Where the card goes for a target rectangle, in page coordinates. */
export function placeCard(
  rect: { top: number; bottom: number; left: number; width: number },
  scroll: { x: number; y: number },
  win: { width: number; height: number },
): { top: number; left: number } {
  let top = rect.bottom + scroll.y + 20;
  let left = rect.left + scroll.x + rect.width / 2 - 200;
  left = Math.max(left, 20);
  if (left + 400 > win.width) left = win.width - 420;
  if (top + 250 - scroll.y > win.height - 20) top = rect.top + scroll.y - 270;
  top = Math.max(top, scroll.y + 20);
  return { top, left };
}

function clearHighlights() {
  for (const el of Array.from(document.querySelectorAll(`.${HIGHLIGHT_CLASS}`))) el.classList.remove(HIGHLIGHT_CLASS);
}

export function GuidedTour({
  steps,
  isOpen,
  onClose,
  onComplete,
}: {
  steps: TourStep[];
  isOpen: boolean;
  onClose: () => void;
  onComplete: () => void;
}) {
  const [index, setIndex] = useState(0);
  const [pos, setPos] = useState({ top: 0, left: 0 });
  const [visible, setVisible] = useState(true);
  const step = steps[index];

  useEffect(() => {
    if (!isOpen || !step) return;
    const target = document.querySelector<HTMLElement>(step.targetSelector);
    if (!target) return;
    target.scrollIntoView?.({ behavior: "smooth", block: "center" });
    target.classList.add(HIGHLIGHT_CLASS);
    const timer = setTimeout(() => {
      const r = target.getBoundingClientRect();
      setPos(
        placeCard(r, { x: window.scrollX, y: window.scrollY }, { width: window.innerWidth, height: window.innerHeight }),
      );
    }, 500);
    return () => {
      clearTimeout(timer);
      target.classList.remove(HIGHLIGHT_CLASS);
    };
  }, [isOpen, step]);

  useEffect(() => () => clearHighlights(), []);

  if (!isOpen || !step) return null;

  const go = (to: number) => {
    setVisible(false);
    setTimeout(() => {
      setIndex(to);
      setTimeout(() => setVisible(true), 600);
    }, 200);
  };
  const finish = (then: () => void) => {
    clearHighlights();
    setIndex(0);
    then();
  };
  const last = index === steps.length - 1;
  const style: CSSProperties = { top: pos.top, left: pos.left, width: CARD_WIDTH };

  // Placed in page coordinates, so it lives at the document's top level.
  return createPortal(
    <div
      role="dialog"
      aria-label={step.title}
      className={`absolute z-50 grid gap-3 border bg-background p-4 shadow-lg transition-opacity ${visible ? "opacity-100" : "opacity-0"}`}
      style={style}
    >
      <div className="h-1 w-full bg-muted">
        <div className="h-1 bg-primary" style={{ width: `${((index + 1) / steps.length) * 100}%` }} />
      </div>
      <div className="flex items-start justify-between gap-2">
        <div>
          <h3 className="font-semibold">{step.title}</h3>
          <p className="text-xs text-muted-foreground">{`${index + 1} of ${steps.length}`}</p>
        </div>
        <Button type="button" variant="ghost" size="icon" aria-label="Close" onClick={() => finish(onClose)}>
          <XIcon />
        </Button>
      </div>
      <p className="text-sm">{step.description}</p>
      <div className="flex justify-between">
        <Button type="button" variant="outline" size="sm" disabled={index === 0} onClick={() => go(index - 1)}>
          ← Back
        </Button>
        {last ? (
          <Button type="button" size="sm" onClick={() => finish(onComplete)}>
            Done
          </Button>
        ) : (
          <Button type="button" size="sm" onClick={() => go(index + 1)}>
            Next →
          </Button>
        )}
      </div>
    </div>,
    document.body,
  );
}

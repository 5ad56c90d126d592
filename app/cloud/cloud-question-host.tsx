// The one place the cloud copy's questions are shown: a dialog with the two choices, mounted once per page.
// Questions asked while one is open wait their turn.
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { setCloudAsker, type CloudQuestion } from "./cloud-question";

interface Asked {
  question: CloudQuestion;
  resolve(go: boolean): void;
}

export function CloudQuestionHost() {
  const [queue, setQueue] = useState<readonly Asked[]>([]);
  const waiting = useRef<readonly Asked[]>([]);
  useEffect(() => {
    setCloudAsker(
      (question) =>
        new Promise<boolean>((resolve) => {
          waiting.current = [...waiting.current, { question, resolve }];
          setQueue(waiting.current);
        }),
    );
    // Questions left open when the page goes get the safe choice, so that no caller waits for good.
    return () => {
      setCloudAsker(null);
      for (const asked of waiting.current) asked.resolve(false);
      waiting.current = [];
    };
  }, []);

  const asked = queue[0];
  if (!asked) return null;
  const answer = (go: boolean) => {
    waiting.current = waiting.current.filter((a) => a !== asked);
    setQueue(waiting.current);
    asked.resolve(go);
  };
  const { question } = asked;
  return (
    <Dialog open onOpenChange={(open) => !open && answer(false)}>
      <DialogContent showCloseButton={false} className="sm:max-w-xl" data-testid="cloud-question">
        <DialogHeader>
          <DialogTitle>{question.title}</DialogTitle>
          <DialogDescription>{question.text}</DialogDescription>
        </DialogHeader>
        <DialogFooter className="flex-wrap">
          <Button variant="outline" onClick={() => answer(false)}>
            {question.keep}
          </Button>
          <Button onClick={() => answer(true)}>{question.go}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

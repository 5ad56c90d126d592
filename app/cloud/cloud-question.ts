// Questions the cloud copy must have answered before it uploads or stores anything. The code that needs an
// answer asks here; the one mounted host shows the question. With no host there is nobody to ask, and the
// answer is null, which every caller takes as "no".
export interface CloudQuestion {
  title: string;
  text: string;
  /** The safe choice's label: nothing is uploaded or stored. Closing the dialog chooses it too. */
  keep: string;
  /** The label of the choice that goes ahead. */
  go: string;
}

type Asker = (question: CloudQuestion) => Promise<boolean>;

let asker: Asker | null = null;
// Two syncs that overlap (the autosave's and a button's) share one question rather than stacking two.
let pending: { text: string; answer: Promise<boolean> } | null = null;

/** The host's hand: set while it is mounted. */
export function setCloudAsker(next: Asker | null): void {
  asker = next;
}

/** True when the user chose to go ahead, false for the safe choice, null when no host can ask. */
export function askCloudQuestion(question: CloudQuestion): Promise<boolean> | null {
  if (!asker) return null;
  if (pending?.text === question.text) return pending.answer;
  const answer = asker(question).finally(() => {
    if (pending?.answer === answer) pending = null;
  });
  pending = { text: question.text, answer };
  return answer;
}

/** The sentence that names the sections this computer cannot open. */
export const unreadableText = (labels: readonly string[]) =>
  "Some sections on the server cannot be opened on this computer (they were saved from another computer, or " +
  `this computer's keys were lost): ${labels.join(", ")}.`;

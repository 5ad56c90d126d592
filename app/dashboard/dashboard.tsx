// The home screen's first tab: how complete the profile and the checklist are, the tasks done last, and three
// next steps. Never shows an error: whatever fails to load counts as empty.
import { CheckCircle2 } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Progress } from "@/components/ui/progress";
import { toast } from "@/components/ui/sonner";
import { countFiles, initializeApp, readStoredProfile } from "@/lib/bridge";
import { failureText } from "@/lib/failure-text";
import { freshDefaults, mergeStoredTasks, readStoredChecklist, type ChecklistTask } from "./checklist-store";
import { checklistFigures, overallCompletion, profileCompletion, type ChecklistFigures, type Measure } from "./completion";

interface DashboardFigures {
  profile: Measure;
  checklist: ChecklistFigures;
  files: number;
}

const EMPTY_CHECKLIST: ChecklistFigures = { completed: 0, total: 14, percent: 0, recent: [] };
const INITIAL: DashboardFigures = { profile: { percent: 0, weight: 0 }, checklist: EMPTY_CHECKLIST, files: 0 };

/** The tasks the checklist tab would show for what is stored, without storing anything. */
function storedTasks(): ChecklistTask[] | null {
  const stored = readStoredChecklist();
  if (!Array.isArray(stored)) {
    console.error("Failed to load checklist tasks");
    return null;
  }
  return mergeStoredTasks(stored) ?? freshDefaults();
}

async function loadFigures(): Promise<DashboardFigures> {
  await initializeApp();
  let profile = INITIAL.profile;
  try {
    profile = profileCompletion((await readStoredProfile()) ?? {});
  } catch (e) {
    // Its measure left at nothing would pass for an empty profile: the host's words say why.
    console.error("Failed to load profile for dashboard progress", e);
    toast.error(failureText(e));
  }
  const tasks = storedTasks();
  let files = 0;
  try {
    files = await countFiles();
  } catch (e) {
    console.error("Failed to load documents", e);
  }
  return { profile, checklist: tasks ? checklistFigures(tasks) : EMPTY_CHECKLIST, files };
}

export function DashboardPage({ onNavigate }: { onNavigate: (tab: string) => void }) {
  const [figures, setFigures] = useState<DashboardFigures>(INITIAL);

  useEffect(() => {
    let left = false;
    loadFigures()
      .catch((e) => {
        console.error("Failed to load profile for dashboard progress", e);
        return INITIAL;
      })
      .then((f) => {
        if (!left) setFigures(f);
      });
    return () => {
      left = true;
    };
  }, []);

  const { profile, checklist, files } = figures;
  const overall = overallCompletion([profile, { percent: checklist.percent, weight: checklist.total }]);

  return (
    <div className="flex flex-col gap-4">
      <div className="grid gap-4 md:grid-cols-3">
        <FigureCard label="Overall Completion" subtitle="Information Profile & Checklist" percent={overall} />
        <FigureCard label="Information Profile" subtitle="All tabs" percent={profile.percent} />
        <FigureCard label="Checklist" subtitle={`${checklist.completed} of ${checklist.total} tasks`} percent={checklist.percent} />
      </div>

      <div className="grid gap-4 lg:grid-cols-3">
        <div className="flex flex-col gap-4 lg:col-span-2">
          <Card>
            <CardHeader>
              <CardTitle>Checklist Progress</CardTitle>
              <CardDescription>
                {checklist.completed} of {checklist.total} complete
              </CardDescription>
            </CardHeader>
            <CardContent>
              <Progress value={checklist.percent} className="h-1.5" aria-label="Checklist Progress" />
            </CardContent>
          </Card>
          <Card>
            <CardHeader>
              <CardTitle>Recently Completed</CardTitle>
            </CardHeader>
            <CardContent className="grid gap-3">
              {checklist.recent.length === 0 ? (
                <p className="text-sm text-muted-foreground">No items completed yet. Get started with your checklist!</p>
              ) : (
                checklist.recent.map((task) => (
                  <div key={task.id} className="flex items-start gap-3" data-testid="recent-task">
                    <CheckCircle2 className="mt-0.5 size-4 shrink-0 text-green-600" />
                    <div className="min-w-0 flex-1">
                      <div className="font-medium">{task.title}</div>
                      {task.description !== "" && <div className="text-sm text-muted-foreground">{task.description}</div>}
                    </div>
                    <div className="text-sm text-muted-foreground">{new Date(task.updatedAt).toLocaleDateString()}</div>
                  </div>
                ))
              )}
            </CardContent>
          </Card>
        </div>

        <Card>
          <CardHeader>
            <CardTitle>Next Steps</CardTitle>
          </CardHeader>
          <CardContent className="grid gap-6">
            <NextStep
              title="Missing Information Profile"
              text="Complete your information profile to ensure your loved ones have all the necessary details."
            >
              <Button className="w-fit" onClick={() => onNavigate("information-profile")}>
                Update Information Profile
              </Button>
            </NextStep>
            <NextStep title="Document Uploads" text="Upload important documents for safekeeping and easy access by your loved ones.">
              <div className="text-sm">{files} documents uploaded</div>
              <Button className="w-fit" variant="outline" onClick={() => onNavigate("documents")}>
                + Add
              </Button>
            </NextStep>
            <NextStep title="Checklist Items" text="Complete important tasks to ensure your affairs are in order.">
              <div className="flex justify-between text-sm">
                <span>
                  {checklist.completed} of {checklist.total} tasks completed
                </span>
                <span>{checklist.percent}%</span>
              </div>
              <Progress value={checklist.percent} className="h-1.5" aria-label="Checklist Items" />
              <Button className="w-fit" variant="outline" onClick={() => onNavigate("checklist")}>
                View
              </Button>
            </NextStep>
          </CardContent>
        </Card>
      </div>
    </div>
  );
}

function FigureCard({ label, subtitle, percent }: { label: string; subtitle: string; percent: number }) {
  return (
    <Card className="gap-2" data-testid={label}>
      <CardHeader>
        <CardTitle>{label}</CardTitle>
        <CardDescription>{subtitle}</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-2">
        <div className="text-2xl font-semibold" data-testid={`${label} percent`}>
          {percent}%
        </div>
        <Progress value={percent} className="h-1" aria-label={label} />
      </CardContent>
    </Card>
  );
}

function NextStep({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <div className="grid gap-2">
      <div className="font-medium">{title}</div>
      <p className="text-sm text-muted-foreground">{text}</p>
      {children}
    </div>
  );
}

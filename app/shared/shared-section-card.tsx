// One card of the Shared With Me page: a section someone shares with me, who shares it and my role.
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { RoleBadge } from "../section-sharing/sharing-common";
import type { SharedSection } from "../section-sharing/sharing-types";

export function SharedSectionCard({ section, onOpen }: { section: SharedSection; onOpen(): void }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>{section.sectionName}</CardTitle>
        <CardDescription>From: {section.ownerEmail}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col items-start gap-2">
        <RoleBadge role={section.role} />
        <p className="text-sm">Version: {section.version}</p>
        <Button size="sm" onClick={onOpen}>
          {section.role === "viewer" ? "View Section" : "View & Suggest"}
        </Button>
      </CardContent>
    </Card>
  );
}

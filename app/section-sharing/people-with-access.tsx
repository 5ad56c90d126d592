// The tab's "People With Access": my shares, one card per person, each share with its role and a Revoke button.
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { groupBy, ListSection, RoleBadge, sectionCount } from "./sharing-common";
import type { OutgoingShare } from "./sharing-types";

interface Props {
  outgoing: OutgoingShare[];
  loading: boolean;
  onShare(): void;
  onRevoke(shareId: string): void;
}

export function PeopleWithAccess({ outgoing, loading, onShare, onRevoke }: Props) {
  return (
    <ListSection title="People With Access" loading={loading}>
      {outgoing.length === 0 ? (
        <Card>
          <CardContent className="flex flex-col items-start gap-2">
            <p className="font-medium">No Shares Yet</p>
            <p className="text-sm text-muted-foreground">You haven't shared any sections with anyone yet.</p>
            <Button variant="outline" onClick={onShare}>
              Share Your First Section
            </Button>
          </CardContent>
        </Card>
      ) : (
        groupBy(outgoing, (s) => s.recipientEmail).map(([email, shares]) => (
          <Card key={email} data-testid="recipient-card">
            <CardHeader>
              <CardTitle>{email}</CardTitle>
              <CardDescription>{sectionCount(shares.length)} shared</CardDescription>
            </CardHeader>
            <CardContent className="flex flex-col gap-2">
              {shares.map((share) => (
                <div key={share.shareId} className="flex items-center gap-2 text-sm" data-testid="share-row">
                  <span className="flex-1">{share.sectionName}</span>
                  <RoleBadge role={share.role} />
                  {share.revoked ? (
                    <Badge variant="destructive">Revoked</Badge>
                  ) : (
                    <Button size="sm" variant="outline" onClick={() => onRevoke(share.shareId)}>
                      Revoke
                    </Button>
                  )}
                </div>
              ))}
            </CardContent>
          </Card>
        ))
      )}
    </ListSection>
  );
}

// People for page tests against the real backend: each with an installation of the stand-in host crypto, a
// stored profile of their own and a registered account; one of them at a time is the user of the page.
import { sectionsApi, type Role } from "@/lib/api";
import type { RunningBackend } from "./backend";
import { actAs, registerUser, routeToBackend, type TestUser } from "./backend-users";
import { installFakeShell, type FakeShell } from "./fake-shell";
import { newInstallation, type Installation } from "./host-crypto";

export interface Person {
  user: TestUser;
  install: Installation;
  profile: Record<string, unknown>;
}

export async function newPerson(
  backend: RunningBackend,
  name: string,
  profile: Record<string, unknown> = {},
): Promise<Person> {
  const install = newInstallation();
  return { user: await registerUser(backend, install.publicKey, name), install, profile };
}

/**
 * Makes `p` the user of this page: its host, its stored profile, its session, and `storage` as the local
 * storage. `onSend` sees each request body the page sends to the backend.
 */
export async function becomePerson(
  backend: RunningBackend,
  p: Person,
  storage: Record<string, string> = {},
  onSend?: (body: string) => void,
): Promise<FakeShell> {
  const fake = installFakeShell({
    ...p.install.handlers,
    load_profile_data: () => JSON.stringify(p.profile),
    save_profile_data: (a) => {
      p.profile = JSON.parse(String(a.profileJson));
      return null;
    },
  });
  routeToBackend(fake, backend);
  const route = fake.httpFetch!;
  fake.httpFetch = (url, init) => {
    if (init.body) onSend?.(init.body);
    return route(url, init);
  };
  window.localStorage.clear();
  for (const [k, v] of Object.entries(storage)) window.localStorage.setItem(k, v);
  await actAs(p.user);
  return fake;
}

/**
 * `owner` shares `sections` with `recipient` as `role`, each section's data key wrapped for the recipient from
 * the key `owner` kept in `storage` (its local storage after a sync), as the share dialog does.
 */
export async function shareKeptSections(
  owner: Person,
  storage: Record<string, string>,
  sections: { id: string }[],
  recipient: Person,
  role: Role,
): Promise<void> {
  const encryptedDeksForRecipient = await Promise.all(
    sections.map(async (s) => {
      const kept = JSON.parse(storage[`section_dek_${s.id}`]);
      const { encrypted_dek } = (await owner.install.handlers.encrypt_dek_for_sharing({
        ...kept,
        recipientPublicKey: recipient.install.publicKey,
      })) as { encrypted_dek: string };
      return { sectionId: s.id, encryptedDek: encrypted_dek };
    }),
  );
  await sectionsApi.shareSections({
    recipientEmail: recipient.user.email,
    sectionIds: sections.map((s) => s.id),
    role,
    encryptedDeksForRecipient,
  });
}

/** What `recipient` (the page's user now) reads of each section shared with it, opened with `owner`'s key. */
export async function readSharedSections(
  recipient: Person,
  owner: Person,
): Promise<Record<string, Record<string, unknown>>> {
  const got: Record<string, Record<string, unknown>> = {};
  for (const s of (await sectionsApi.getSharedWithMe()).sections) {
    const { plaintext } = (await recipient.install.handlers.decrypt_shared_section({
      ...(await sectionsApi.getSection(s.sectionId)),
      encryptedDek: s.encryptedDek,
      ownerPublicKey: owner.install.publicKey,
    })) as { plaintext: string };
    got[s.sectionName] = JSON.parse(plaintext);
  }
  return got;
}

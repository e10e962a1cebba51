import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { formatDuration } from "../../src/format";
import { skipReason, startSession, type Session } from "./harness";

type Project = { id: number; name: string; color: string; archived: boolean };
type Total = { projectId: number | null; name: string; seconds: number };

describe.skipIf(skipReason)("projects", () => {
  let s: Session;
  let page: Page;
  const status = () => page.getByTestId("status-message").first().textContent();
  const projects = () => s.command<Project[]>("list_projects");

  beforeAll(async () => {
    s = await startSession({ seedDays: 2, seed: 5 });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("adds, refuses a second of the same name, renames, archives and deletes a project", async () => {
    const name = page.getByLabel("Project name");
    await name.fill("Acme");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await expect.poll(status).toBe("Added Acme");
    await expect.poll(() => page.getByTestId("project-row").count()).toBe(1);

    await name.fill("acme");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await expect.poll(status).toBe("Error: a project named acme already exists");
    expect((await projects()).map((p) => p.name)).toEqual(["Acme"]);

    const field = page.getByLabel("Name of Acme");
    await field.fill("Acme Ltd");
    await field.blur();
    await expect.poll(async () => (await projects())[0]?.name).toBe("Acme Ltd");

    await page.getByRole("button", { name: "Archive" }).click();
    await expect.poll(async () => (await projects())[0]?.archived).toBe(true);

    const remove = page.getByRole("button", { name: "Delete Acme Ltd" });
    await remove.click();
    await page.getByRole("button", { name: "Delete: its time keeps no project" }).click();
    await expect.poll(async () => (await projects()).length).toBe(0);
  });

  it("gives an application a default project, changes it and takes it away", async () => {
    type Rules = { applications: { applicationId: number; projectId: number }[] };
    const design = await s.command<Project>("create_project", { name: "Design", color: "#aa3377" });
    const other = await s.command<Project>("create_project", { name: "Other work", color: "#3377aa" });
    const apps = await s.command<{ id: number; name: string }[]>("list_apps");
    const app = apps[0]!;
    const rules = async () => (await s.command<Rules>("project_rules")).applications;

    await page.getByLabel("Application", { exact: true }).selectOption(String(app.id));
    await page.getByLabel("Project for the application").selectOption(String(design.id));
    await page.getByRole("button", { name: "Set", exact: true }).click();
    await expect.poll(rules).toEqual([{ applicationId: app.id, projectId: design.id }]);
    await expect.poll(() => page.getByTestId("status-message").allTextContents()).toContain(`${app.name} goes to Design`);
    // Given, the application leaves the picker and gets a row of its own.
    const own = page.getByLabel(`Project for ${app.name}`, { exact: true });
    await expect.poll(() => own.inputValue()).toBe(String(design.id));
    expect(await page.getByLabel("Application", { exact: true }).locator(`option[value="${app.id}"]`).count()).toBe(0);

    await own.selectOption(String(other.id));
    await expect.poll(rules).toEqual([{ applicationId: app.id, projectId: other.id }]);
    await own.selectOption("");
    await expect.poll(rules).toEqual([]);
    await expect.poll(() => own.count()).toBe(0);
    for (const p of [design, other]) await s.command("delete_project", { id: p.id });
  });

  it("shows the day's time per project once time was given to one", async () => {
    const project = await s.command<Project>("create_project", { name: "Client", color: "#336699" });
    const now = Date.now();
    const midnight = new Date(now);
    midnight.setHours(0, 0, 0, 0);
    const given = await s.command<{ changedSeconds: number }>("assign_project", {
      from: midnight.getTime(),
      to: now,
      projectId: project.id,
    });
    await page.getByRole("button", { name: "Back to dashboard" }).click();
    await page.getByRole("heading", { name: "Today" }).waitFor();
    const totals = await s.command<Total[]>("project_totals", { from: midnight.getTime(), to: now + 1 });
    const client = totals.find((t) => t.projectId === project.id);
    expect(client?.seconds ?? 0).toBe(given.changedSeconds);
    if (given.changedSeconds > 0) {
      await expect.poll(() => page.getByTestId("project-totals").textContent()).toContain("Client");
    }
    await expect.poll(() => page.getByLabel("Current project").count()).toBe(1);
  });

  it("opens a project in Analytics on its applications, and No project on the rest", async () => {
    type App = { appId: number; name: string; seconds: number };
    // Yesterday's time too, so the project has time whatever the hour the test runs at.
    const client = (await projects()).find((p) => p.name === "Client")!;
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    const yesterday = new Date(midnight);
    yesterday.setDate(yesterday.getDate() - 1);
    await s.command("assign_project", { from: yesterday.getTime() + 10 * 3_600_000, to: midnight.getTime(), projectId: client.id });
    await page.getByRole("button", { name: "Analytics" }).click();
    await page.getByRole("heading", { name: "Analytics" }).waitFor();
    const card = page.getByTestId("range-projects");
    await card.waitFor();
    const opened = (name: string) => page.getByRole("list", { name: `Applications of ${name}` });
    for (const name of ["Client", "No project"]) {
      const before = s.calls.filter((c) => c.cmd === "project_applications").length;
      await card.getByRole("button", { name, exact: true }).click();
      await expect.poll(() => s.calls.filter((c) => c.cmd === "project_applications").length).toBe(before + 1);
      const reply = s.calls.filter((c) => c.cmd === "project_applications").at(-1)!.reply as { ok: App[] };
      await expect
        .poll(() => opened(name).locator("li").evaluateAll((li) => li.map((l) => l.textContent)))
        .toEqual(reply.ok.map((a) => `${a.name}${formatDuration(a.seconds)}`));
      expect(await card.getByRole("button", { name, exact: true }).getAttribute("aria-expanded")).toBe("true");
    }
    // Opened again, a project closes.
    await card.getByRole("button", { name: "No project", exact: true }).click();
    await expect.poll(() => opened("No project").count()).toBe(0);
    await page.getByRole("button", { name: "Back to dashboard" }).click();
  });
});

import { describe, expect, it } from "vitest";
import type { AwayEntry, AwayGap, Project } from "./api";
import { projectLanes, projectTables, type DayProjects } from "./TimelineProjects";

const acme: Project = { id: 1, name: "Acme", color: "#336699", archived: false };
const gap = (start: number, end: number, reason: AwayGap["reason"] = "away"): AwayGap => ({ id: start, start, end, reason, dismissed: false });
const entry = (start: number, end: number, label: string, projectId: number | null = null): AwayEntry => ({ id: start, start, end, label, projectId });
const day = (data: Partial<DayProjects>): DayProjects => ({ projects: [], stretches: [], gaps: [], entries: [], ...data });
const shape = (d: DayProjects, where?: string) =>
  projectLanes(d, where).map((l) => ({ key: l.key, label: l.label, entries: l.entries.map((e) => [e.title, e.look ?? "", e.where ?? ""]) }));

describe("the lanes beneath the sessions", () => {
  it.each<[string, DayProjects, ReturnType<typeof shape>]>([
    ["nothing without projects or gaps", day({}), []],
    ["the band once a project exists, though no time has one", day({ projects: [acme] }), [{ key: "projects", label: "Projects", entries: [] }]],
    [
      "a stretch of a deleted project still shows in the band",
      day({ stretches: [{ projectId: 9, start: 0, end: 10 }] }),
      [{ key: "projects", label: "Projects", entries: [["Deleted project", "", ""]] }],
    ],
    [
      "gaps by reason, in time order with the answers, an answered gap drawn once as its answer",
      day({
        projects: [acme],
        gaps: [gap(50, 60, "locked"), gap(10, 20), gap(30, 40, "asleep"), gap(70, 80, "off"), gap(85, 90, "not_running")],
        entries: [entry(10, 20, "Meeting", 1), entry(22, 25, "Call")],
      }),
      [
        { key: "projects", label: "Projects", entries: [] },
        {
          key: "away",
          label: "Time away",
          entries: [
            ["Meeting", "answered", "Acme"],
            ["Call", "answered", ""],
            ["Asleep", "gap", ""],
            ["Locked", "gap", ""],
            ["Tracking off", "gap", ""],
            ["Not running", "gap", ""],
          ],
        },
      ],
    ],
    [
      "a gap only partly answered stays beside its answer",
      day({ gaps: [gap(10, 40, "paused")], entries: [entry(10, 20, "Break")] }),
      [{ key: "away", label: "Time away", entries: [["Paused", "gap", ""], ["Break", "answered", ""]] }],
    ],
  ])("%s", (_name, data, expected) => {
    expect(shape(data)).toEqual(expected);
  });

  it("names this computer when other computers share the track", () => {
    const lanes = projectLanes(day({ projects: [acme], gaps: [gap(0, 5)] }), "Laptop");
    expect(lanes.map((l) => [l.label, l.short])).toEqual([
      ["Projects on Laptop", "Projects"],
      ["Time away on Laptop", "Away"],
    ]);
    expect(projectTables(lanes).map((t) => [t.caption, t.rows.length])).toEqual([
      ["Projects of the day", 0],
      ["Time away", 1],
    ]);
  });
});

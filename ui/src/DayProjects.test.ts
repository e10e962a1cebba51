import { describe, expect, it } from "vitest";
import type { Project } from "./api";
import { answerProjects, type ProjectUse } from "./DayProjects";

const project = (id: number, archived = false): Project => ({ id, name: `P${id}`, color: "#336699", archived });
const list = [project(1), project(2), project(3), project(4), project(5)];
const use = (projectId: number | null, end: number): ProjectUse => ({ projectId, end });

describe("the projects offered as answers to time away", () => {
  it.each<[string, Project[], ProjectUse[], number[]]>([
    ["the list's first three when none was used lately", list, [], [1, 2, 3]],
    ["the latest used first, by the end of their latest stretch", list, [use(2, 100), use(5, 300), use(4, 200)], [5, 4, 2]],
    ["a project's latest stretch counts, not its first", list, [use(5, 400), use(4, 300), use(5, 100), use(2, 350)], [5, 2, 4]],
    ["those not used lately fill up in the list's order", list, [use(4, 100)], [4, 1, 2]],
    ["time given to no project, or to a project no longer listed, takes no place", list, [use(null, 900), use(9, 800), use(3, 10)], [3, 1, 2]],
    ["archived projects are never offered, however recent", [project(1), project(2, true), project(3)], [use(2, 500)], [1, 3]],
    ["fewer than three when there are fewer", [project(7)], [use(7, 1)], [7]],
  ])("%s", (_, projects, uses, ids) => {
    expect(answerProjects(projects, uses).map((p) => p.id)).toEqual(ids);
  });

  it("leaves the list it is given in its order", () => {
    const given = [...list];
    answerProjects(given, [use(5, 1)]);
    expect(given).toEqual(list);
  });
});

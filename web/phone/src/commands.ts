// The back-end commands the phone page runs, each on the phone server's allow list, and the fields of
// their records the page reads.
import { call } from "./api";

export interface Project {
  id: string;
  name: string;
  developments?: { id: string; name: string }[];
}
type ThreadState = "not_started" | "progress" | "done" | "stopped";
export interface Thread {
  id: string;
  name: string;
  developmentId: string;
  role?: string;
  state?: ThreadState;
}
export interface Question {
  id: string;
  developmentId: string;
  text: string;
  options: string[];
}
type TaskState = "pending" | "planned" | "implementing" | "done";
export type Priority = "low" | "medium" | "high";
export interface Task {
  id: string;
  project: string;
  text: string;
  description: string;
  state: TaskState;
  priority?: Priority;
}
interface LaunchRole {
  role: string;
  display?: string;
  maxReviewRoundsDefault?: number | null;
}
export interface LaunchSets {
  governanceRoot: string;
  sets: { id: string; name?: string; roles: LaunchRole[] }[];
}
export interface Profile {
  id: string;
  name: string;
}
export interface ProfileChoices {
  installed: Record<string, boolean>;
  preselected: Record<string, string | null>;
}

export const languageGet = () => call<{ id?: string }>("language_get");
export const languageLoad = (id: string) => call<{ strings?: Record<string, string> }>("language_load", { id });
export const projectsList = () => call<Project[]>("projects_list");
export const threadsList = () => call<Thread[]>("threads_list");
export const tasksLoad = () => call<Task[]>("tasks_load");
export const taskAdd = (args: { text: string; description?: string; project: string; priority?: Priority }) =>
  call<unknown>("task_add", args);
export const questionsList = () => call<Question[]>("questions_list");
export const questionAnswer = (args: { id: string; text: string; choice?: number }) =>
  call<unknown>("question_answer", args);
export const launchSets = (projectId: string) => call<LaunchSets>("launch_sets", { projectId });
export const profilesList = () => call<Profile[]>("profiles_list");
export const launchProfileChoices = (roles: string[]) => call<ProfileChoices>("launch_profile_choices", { roles });
export const developmentCreate = (args: { projectId: string; name: string; description: string; task: string }) =>
  call<{ id: string }>("development_create", args);
export const developmentLaunch = (args: {
  projectId: string;
  developmentId: string;
  governanceRoot: string;
  roleSetId: string;
  requirement: string;
  roles: { role: string; agentProfileId: string }[];
  reviewRounds: number;
  task: string;
}) => call<unknown>("development_launch", args);
export const taskRealized = (taskId: string, developmentId: string) =>
  call<unknown>("task_realized", { taskId, developmentId });
export const taskPlanned = (taskId: string) => call<unknown>("task_state", { taskId, state: "planned" });

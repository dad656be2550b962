// The project colour of the title bar: one of nine, chosen by a hash of the project's name.
export function projectColorIndex(name: string): number {
  let hash = 0;
  for (let i = 0; i < name.length; i++) hash = (Math.imul(hash, 31) + name.charCodeAt(i)) | 0;
  return (Math.abs(hash) % 9) + 1;
}

export function projectTint(name: string): string {
  return `var(--tk-welcome-project-${projectColorIndex(name)})`;
}

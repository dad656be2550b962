// The "View" page: the faces and sizes of three areas of every window, the theme and the language.
// It stages nothing: each change goes to this window's view listeners and to every other window,
// which apply the record and keep it with their UI state.
import { Button, Fieldset, Select } from "../../components";
import { text } from "../../i18n";
import { LanguageSection } from "../../languages";
import { SCOPES, sizesOffered, useViewSettings, type ScopeName, type ViewRecord } from "../../view";
import { label } from "../options";
import { viewWithFamily, viewWithSize, viewWithThemeChoice } from "./viewRecord";

const AREAS: readonly ScopeName[] = ["app", "terminal", "tasks"];

// The family names as the page shows them; the ids are the view record's.
const familyLabel = (id: string, name: string) => (id === "system" ? text("view.font.system") : name);

function AreaSection({ area, view }: { area: ScopeName; view: ViewRecord }) {
  const { changeView } = useViewSettings();
  const spec = SCOPES[area];
  const stored = view[area];
  const family = stored?.family ?? spec.defaultFamily ?? "";
  const size = stored?.size ?? spec.defaultSize ?? "";
  const title = text(`view.scope.${area}.title`);
  return (
    <Fieldset legend={label(`view.scope.${area}.title`)} className="tk-set-section">
      <div className="tk-field-hint tk-set-hint">{label(`view.scope.${area}.hint`)}</div>
      <div className="tk-set-line">
        <label className="tk-set-field">
          <span className="tk-label">{label("view.family")}</span>
          <Select
            aria-label={`${title} ${text("view.family")}`}
            value={family}
            onChange={(e) => changeView(viewWithFamily(view, area, e.target.value))}
          >
            {spec.defaultFamily === null && <option value="">{text("view.inherited")}</option>}
            {spec.families.map((f) => (
              <option key={f.id} value={f.id}>
                {familyLabel(f.id, f.name)}
              </option>
            ))}
          </Select>
        </label>
        <label className="tk-set-field">
          <span className="tk-label">{label("view.size")}</span>
          <Select
            aria-label={`${title} ${text("view.size")}`}
            value={String(size)}
            onChange={(e) => changeView(viewWithSize(view, area, e.target.value))}
          >
            {spec.defaultSize === null && <option value="">{text("view.inherited")}</option>}
            {sizesOffered(area).map((s) => (
              <option key={s} value={String(s)}>
                {text("view.sizeOption", { size: s })}
              </option>
            ))}
          </Select>
        </label>
      </div>
    </Fieldset>
  );
}

export function ViewPage() {
  const { view, theme, changeView } = useViewSettings();
  return (
    <>
      {AREAS.map((area) => (
        <AreaSection key={area} area={area} view={view} />
      ))}
      <Fieldset legend={label("view.theme.title")} className="tk-set-section">
        <div className="tk-field-hint tk-set-hint">{label("view.theme.hint")}</div>
        <div className="tk-set-line" role="group" aria-label={text("view.theme.title")}>
          {(["light", "dark"] as const).map((t) => (
            <Button
              key={t}
              aria-pressed={theme === t}
              variant={theme === t ? "primary" : undefined}
              onClick={() => {
                const next = viewWithThemeChoice(view, t);
                if (next) changeView(next);
              }}
            >
              {text(`view.theme.${t}`)}
            </Button>
          ))}
        </div>
      </Fieldset>
      <p className="tk-hint">{label("view.storedHere")}</p>
      <Button disabled={Object.keys(view).length === 0} onClick={() => changeView({})}>
        {text("view.resetAll")}
      </Button>
      <LanguageSection />
    </>
  );
}

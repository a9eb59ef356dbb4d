// What the user does in the settings panel; its native calls (the folder dialog, the question
// before a preset is deleted) are made here.
import { useMemo } from "react";
import { chooseFolder, confirmWarning, type JobConfig } from "../../bridge";
import { useStore, type Store } from "../../state/store";
import { withPreset } from "./rules";

export interface SettingsActions {
  replaceConfig: (config: JobConfig) => void;
  chooseOutputFolder: () => Promise<void>;
  savePreset: (name: string) => void;
  // Asks first; true when the preset is gone.
  deletePreset: (name: string) => Promise<boolean>;
}

export function createSettingsActions(store: Store): SettingsActions {
  const presets = () => store.getState().settings.presets;
  return {
    replaceConfig: (config) => store.dispatch({ type: "configReplaced", config }),
    async chooseOutputFolder() {
      const reply = await chooseFolder();
      if (reply.ok && reply.value) store.dispatch({ type: "outputDirChosen", dir: reply.value });
    },
    savePreset(name) {
      store.dispatch({ type: "presetsReplaced", presets: withPreset(presets(), name, store.getState().settings.config) });
    },
    async deletePreset(name) {
      const answer = await confirmWarning({
        title: "Vantorel Image Tools",
        message: `Delete the preset "${name}"?`,
        okLabel: "Delete",
        cancelLabel: "Cancel",
      });
      if (!answer.ok || !answer.value) return false;
      store.dispatch({ type: "presetsReplaced", presets: presets().filter((p) => p.name !== name) });
      return true;
    },
  };
}

export function useSettingsActions(): SettingsActions {
  const store = useStore();
  return useMemo(() => createSettingsActions(store), [store]);
}

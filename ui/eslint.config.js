// The page's lint: the recommended rules of ESLint, typescript-eslint (with types) and React's
// hooks, plus the page's layering, which the build would otherwise leave to convention:
//
//   App.tsx, main.tsx, announce.ts, LiveRegions.tsx   compose the page
//   features/{about,convert,settings,preview,pdf}      one folder per feature; never each other
//   components/                                        shared pieces; no feature, no native call
//   state/                                             the page state and its pure rules
//   bridge/                                            the one way to the native side
import js from "@eslint/js";
import importPlugin from "eslint-plugin-import";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

const features = ["about", "convert", "settings", "preview", "pdf"];
const top = "./src/*.{ts,tsx}";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  {
    // The page's own code is also checked with its types: promises handed where nothing awaits
    // them, methods torn from their object, values of unknown shape used unchecked.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/bridge/**"],
    extends: [tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
  },
  {
    // A fake of the native side answers as the window does: async functions that may not await,
    // and rejections with the native side's error string rather than an Error.
    files: ["src/**/*.test.{ts,tsx}", "src/testing/**"],
    rules: {
      "@typescript-eslint/require-await": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { import: importPlugin, "react-hooks": reactHooks },
    settings: { "import/resolver": { node: { extensions: [".ts", ".tsx", ".js"] } } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "import/no-restricted-paths": ["error", {
        zones: [
          ...features.map((feature) => ({
            target: `./src/features/${feature}`,
            from: "./src/features",
            except: [`./${feature}`],
            message: "Features do not import each other; what two of them share belongs in state/ or components/.",
          })),
          {
            target: ["./src/components", "./src/state", "./src/bridge"],
            from: "./src/features",
            message: "Only App.tsx composes features.",
          },
          {
            target: ["./src/features", "./src/components", "./src/state", "./src/bridge"],
            from: top,
            message: "The page's top level composes; nothing below imports it.",
          },
          {
            target: ["./src/state", "./src/bridge"],
            from: "./src/components",
            message: "State and bridge know nothing of the view.",
          },
          {
            target: "./src/bridge",
            from: "./src/state",
            message: "The bridge knows nothing of the page's state.",
          },
        ],
      }],
    },
  },
  {
    // Shared components take what they show as props and report what the user does; the native
    // calls behind them are a feature's.
    files: ["src/components/**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}"],
    rules: {
      "@typescript-eslint/no-restricted-imports": ["error", {
        patterns: [{
          group: ["**/bridge", "**/bridge/*"],
          allowTypeImports: true,
          message: "A shared component makes no native call; the feature that uses it does.",
        }],
      }],
    },
  },
  {
    // The injected object is the bridge's alone: everything else goes through its typed functions.
    // The tests' fake plays the window's part, so it installs one.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/bridge/**", "src/testing/**"],
    rules: {
      "no-restricted-syntax": ["error",
        { selector: "Identifier[name='__vantorel']", message: "Only bridge/ touches window.__vantorel." },
        { selector: "Literal[value='__vantorel']", message: "Only bridge/ touches window.__vantorel." },
      ],
    },
  },
);

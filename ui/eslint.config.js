import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import { importX } from "eslint-plugin-import-x";
import { basename } from "node:path";

// File names are kebab-case (help-dialog.tsx exports HelpDialog).
const kebabFileNames = {
  meta: { type: "suggestion", schema: [] },
  create(context) {
    const name = basename(context.filename);
    if (!/^[a-z0-9]+(-[a-z0-9]+)*(\.[a-z0-9]+)*$/.test(name)) {
      context.report({ loc: { line: 1, column: 0 }, message: `File name "${name}" is not kebab-case` });
    }
    return {};
  },
};

const features = ["import", "preview", "export"];

// Text from files, paths, errors and logs reaches the page as React text only, never as markup.
const markup = "Render text as React children, never as markup.";
const noMarkupProperties = [
  { property: "innerHTML", message: markup },
  { property: "outerHTML", message: markup },
];
const noMarkupSyntax = [
  { selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']", message: markup },
  { selector: "Property[key.name='dangerouslySetInnerHTML']", message: markup },
  { selector: "CallExpression[callee.property.name='insertAdjacentHTML']", message: markup },
];

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}", "e2e/**/*.ts"],
    plugins: {
      "react-hooks": reactHooks,
      "import-x": importX,
      ll: { rules: { "kebab-file-names": kebabFileNames } },
    },
    settings: { "import-x/resolver": { typescript: true, node: true } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "react-hooks/exhaustive-deps": ["error", { additionalHooks: "useSubscription" }],
      "@typescript-eslint/no-explicit-any": "error",
      "ll/kebab-file-names": "error",
      "import-x/no-cycle": "error",
      "import-x/no-restricted-paths": [
        "error",
        {
          zones: [
            // Features meet only in app/.
            ...features.map((feature) => ({
              target: `./src/features/${feature}`,
              from: "./src/features",
              except: [`./${feature}`],
            })),
            { target: "./src/features", from: "./src/app" },
            // Shared code knows no feature and no app code.
            {
              target: ["./src/components", "./src/hooks", "./src/model", "./src/testing", "./src/bridge.ts"],
              from: ["./src/features", "./src/app"],
            },
          ],
        },
      ],
    },
  },
  {
    files: ["scripts/**/*.mjs", "*.config.{js,ts}"],
    languageOptions: { globals: { process: "readonly", console: "readonly" } },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-properties": ["error", ...noMarkupProperties],
      "no-restricted-syntax": ["error", ...noMarkupSyntax],
    },
  },
  {
    // The native transport is reached through bridge.ts alone.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/bridge.ts", "src/testing/**", "src/**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-properties": [
        "error",
        { object: "window", property: "__LL", message: "Use the functions of src/bridge.ts." },
        ...noMarkupProperties,
      ],
    },
  },
);

export { PreviewScreen } from "./preview-screen";

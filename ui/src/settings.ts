// Addresses the page opens in the user's browser. Both are placeholders under the reserved
// ".example" domain: set them when the product is packaged.

/** Opened when the user confirms closing the main window. */
export const productPageUrl = "https://ledgerloom.example/";

/** Opened by the title bar's user-guide button. */
export const userGuideUrl = "https://ledgerloom.example/guide";

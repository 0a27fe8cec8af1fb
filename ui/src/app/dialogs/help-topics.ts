// The user guide shown in the help dialog, chapter by chapter.

export interface HelpTopic {
  title: string;
  text: string;
}

export interface HelpChapter {
  title: string;
  intro: string;
  topics: HelpTopic[];
}

export const helpChapters: HelpChapter[] = [
  {
    title: "Overview",
    intro:
      "Welcome to Ledgerloom. Ledgerloom imports Excel files, lets you view and edit their data, and exports them into various formats: PDF, XLSX, XLS, CSV, XML, DBF, Markdown, RTF, Feather, Parquet, TXT, HTML, JSON, ODS, SQL and vCard. Pick a chapter on the left to learn about each step.",
    topics: [],
  },
  {
    title: "Chapter 1: Import File",
    intro:
      "The import screen is the first step. Queue the files you want to convert, then press Next to look at them in the preview.",
    topics: [
      {
        title: "Add File Button",
        text: "Opens a file dialog in which you pick one or more Excel (.xlsx, .xls) or CSV files. Each picked file is added to the queue and read.",
      },
      {
        title: "Add Folder Button",
        text: "Opens a folder dialog. The supported files in the folder you pick, and in the folders below it, are found and queued.",
      },
      {
        title: "Drag & Drop",
        text: "Drop files or folders anywhere on the window while the import screen is shown. The supported files among them, and inside the dropped folders, are queued.",
      },
      {
        title: "Queue Management",
        text: "The queue shows each file's name with its path beneath, its size and its status: Converting while it is read, then Ready. A file that is already queued is not added twice. The trash icon removes an entry from the queue.",
      },
    ],
  },
  {
    title: "Chapter 2: Preview Screen",
    intro:
      "The preview screen shows one sheet of one queued file as a grid. Choose another queued file from the list at the top left.",
    topics: [
      {
        title: "Search",
        text: "Type in the filter box to show only the rows in which at least one cell contains the text; upper and lower case count the same. The grid shows 500 rows a page; Prev and Next move between pages.",
      },
      {
        title: "Zoom In / Zoom Out",
        text: "The buttons below the grid draw it larger or smaller in steps of 10 %, from 50 % to 200 %.",
      },
      {
        title: "Sheet Name Selection",
        text: "Below the grid there is one tab per sheet of the file. Click a tab to show that sheet; the bar beside the tabs shows its number of rows and columns.",
      },
      {
        title: "Enable Edit",
        text: "The Enable Edit button switches editing on (it then reads Editing Mode) and off. While editing, cells and column names can be changed, the formula bar can be written, the style toolbar appears at the right, and the right-click menu can insert and delete rows and columns.",
      },
      {
        title: "Rubber Selection",
        text: "Press on a cell and drag to select a range of cells, the header row included. Right-click and choose Copy to copy the selected data rows to the clipboard, cells separated by tabs.",
      },
      {
        title: "Cell Edit",
        text: "In edit mode, click a cell and type, or type in the formula bar above the grid. Enter ends the edit. A text starting with = is a formula: the cell shows its value and the cells it refers to are outlined. Every changed cell is recorded in the activity log.",
      },
    ],
  },
  {
    title: "Chapter 3: Export Options",
    intro:
      "The export screen is the last step. Choose how the queued files are written, then press Save: every queued file becomes one output file.",
    topics: [
      {
        title: "Output Destination",
        text: "Output files go to the Tarnwheel_ldgr_Exports folder on your desktop unless you pick another folder with Browse. Each output file is named after its source with _export added. When the export is done, the last file is shown in your file manager.",
      },
      {
        title: "Export Formats",
        text: "Pick one of the sixteen formats: PDF, XLSX, XLS, CSV, XML, DBF, Markdown, RTF, Feather, Parquet, TXT, HTML, JSON, ODS, SQL or vCard. The sheet you last looked at in the preview is exported with your edits.",
      },
      {
        title: "Advanced Options",
        text: "Skip Duplicates, Skip Empty Rows, Skip Empty Columns, Include Header, Freeze Header and Auto Size Columns change what is written. Select Columns to Export chooses the columns; Select All and Deselect All check or clear every column, and with none checked every column is written. For PDF every row and column is written.",
      },
    ],
  },
];

/** The chapter shown the first time the dialog opens. */
export const firstHelpChapter = 1;

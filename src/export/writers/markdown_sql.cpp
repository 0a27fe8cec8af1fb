/*
 * Turns rows into Markdown table lines or SQL INSERT statements. Both formats render a row through
 * a KeptRowFormatter, used directly for sheets and wrapped in TextsRowFormatter for batches, so
 * the two pipelines share their escaping. Markdown needs a separator line after its header row, so
 * that row is handled apart: in a batch it is the first row, in a sheet the first kept row if a
 * header is requested. SQL rows do not depend on each other, and only the table name varies: a
 * fixed one in batches, one derived from the sheet's name otherwise.
 */
#include "export/writers/markdown_sql.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>

#include "cells/text.hpp"

namespace ll::exports {
namespace {

// SQL-92 reserved words and SQLite keywords, upper case.
constexpr std::string_view kSqlKeywords[] = {
    "ABORT",
    "ABSOLUTE",
    "ACTION",
    "ADD",
    "AFTER",
    "ALL",
    "ALLOCATE",
    "ALTER",
    "ALWAYS",
    "ANALYZE",
    "AND",
    "ANY",
    "ARE",
    "AS",
    "ASC",
    "ASSERTION",
    "AT",
    "ATTACH",
    "AUTHORIZATION",
    "AUTOINCREMENT",
    "AVG",
    "BEFORE",
    "BEGIN",
    "BETWEEN",
    "BIT",
    "BIT_LENGTH",
    "BOTH",
    "BY",
    "CASCADE",
    "CASCADED",
    "CASE",
    "CAST",
    "CATALOG",
    "CHAR",
    "CHARACTER",
    "CHARACTER_LENGTH",
    "CHAR_LENGTH",
    "CHECK",
    "CLOSE",
    "COALESCE",
    "COLLATE",
    "COLLATION",
    "COLUMN",
    "COMMIT",
    "CONFLICT",
    "CONNECT",
    "CONNECTION",
    "CONSTRAINT",
    "CONSTRAINTS",
    "CONTINUE",
    "CONVERT",
    "CORRESPONDING",
    "COUNT",
    "CREATE",
    "CROSS",
    "CURRENT",
    "CURRENT_DATE",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "CURRENT_USER",
    "CURSOR",
    "DATABASE",
    "DATE",
    "DAY",
    "DEALLOCATE",
    "DEC",
    "DECIMAL",
    "DECLARE",
    "DEFAULT",
    "DEFERRABLE",
    "DEFERRED",
    "DELETE",
    "DESC",
    "DESCRIBE",
    "DESCRIPTOR",
    "DETACH",
    "DIAGNOSTICS",
    "DISCONNECT",
    "DISTINCT",
    "DO",
    "DOMAIN",
    "DOUBLE",
    "DROP",
    "EACH",
    "ELSE",
    "END",
    "ESCAPE",
    "EXCEPT",
    "EXCEPTION",
    "EXCLUDE",
    "EXCLUSIVE",
    "EXEC",
    "EXECUTE",
    "EXISTS",
    "EXPLAIN",
    "EXTERNAL",
    "EXTRACT",
    "FAIL",
    "FALSE",
    "FETCH",
    "FILTER",
    "FIRST",
    "FLOAT",
    "FOLLOWING",
    "FOR",
    "FOREIGN",
    "FOUND",
    "FROM",
    "FULL",
    "GENERATED",
    "GET",
    "GLOB",
    "GLOBAL",
    "GO",
    "GOTO",
    "GRANT",
    "GROUP",
    "GROUPS",
    "HAVING",
    "HOUR",
    "IDENTITY",
    "IF",
    "IGNORE",
    "IMMEDIATE",
    "IN",
    "INDEX",
    "INDEXED",
    "INDICATOR",
    "INITIALLY",
    "INNER",
    "INPUT",
    "INSENSITIVE",
    "INSERT",
    "INSTEAD",
    "INT",
    "INTEGER",
    "INTERSECT",
    "INTERVAL",
    "INTO",
    "IS",
    "ISNULL",
    "ISOLATION",
    "JOIN",
    "KEY",
    "LANGUAGE",
    "LAST",
    "LEADING",
    "LEFT",
    "LEVEL",
    "LIKE",
    "LIMIT",
    "LOCAL",
    "LOWER",
    "MATCH",
    "MATERIALIZED",
    "MAX",
    "MIN",
    "MINUTE",
    "MODULE",
    "MONTH",
    "NAMES",
    "NATIONAL",
    "NATURAL",
    "NCHAR",
    "NEXT",
    "NO",
    "NOT",
    "NOTHING",
    "NOTNULL",
    "NULL",
    "NULLIF",
    "NULLS",
    "NUMERIC",
    "OCTET_LENGTH",
    "OF",
    "OFFSET",
    "ON",
    "ONLY",
    "OPEN",
    "OPTION",
    "OR",
    "ORDER",
    "OTHERS",
    "OUTER",
    "OUTPUT",
    "OVER",
    "OVERLAPS",
    "PAD",
    "PARTIAL",
    "PARTITION",
    "PLAN",
    "POSITION",
    "PRAGMA",
    "PRECEDING",
    "PRECISION",
    "PREPARE",
    "PRESERVE",
    "PRIMARY",
    "PRIOR",
    "PRIVILEGES",
    "PROCEDURE",
    "PUBLIC",
    "QUERY",
    "RAISE",
    "RANGE",
    "READ",
    "REAL",
    "RECURSIVE",
    "REFERENCES",
    "REGEXP",
    "REINDEX",
    "RELATIVE",
    "RELEASE",
    "RENAME",
    "REPLACE",
    "RESTRICT",
    "RETURNING",
    "REVOKE",
    "RIGHT",
    "ROLLBACK",
    "ROW",
    "ROWS",
    "SAVEPOINT",
    "SCHEMA",
    "SCROLL",
    "SECOND",
    "SECTION",
    "SELECT",
    "SESSION",
    "SESSION_USER",
    "SET",
    "SIZE",
    "SMALLINT",
    "SOME",
    "SPACE",
    "SQL",
    "SQLCODE",
    "SQLERROR",
    "SQLSTATE",
    "SUBSTRING",
    "SUM",
    "SYSTEM_USER",
    "TABLE",
    "TEMP",
    "TEMPORARY",
    "THEN",
    "TIES",
    "TIME",
    "TIMESTAMP",
    "TIMEZONE_HOUR",
    "TIMEZONE_MINUTE",
    "TO",
    "TRAILING",
    "TRANSACTION",
    "TRANSLATE",
    "TRANSLATION",
    "TRIGGER",
    "TRIM",
    "TRUE",
    "UNBOUNDED",
    "UNION",
    "UNIQUE",
    "UNKNOWN",
    "UPDATE",
    "UPPER",
    "USAGE",
    "USER",
    "USING",
    "VACUUM",
    "VALUE",
    "VALUES",
    "VARCHAR",
    "VARYING",
    "VIEW",
    "VIRTUAL",
    "WHEN",
    "WHENEVER",
    "WHERE",
    "WINDOW",
    "WITH",
    "WITHOUT",
    "WORK",
    "WRITE",
    "YEAR",
    "ZONE",
};

// Ignores the case of ASCII letters: "Order" is compared as ORDER. The list is scanned from front
// to back, so its order does not matter.
bool is_sql_keyword(std::string_view name) {
  // CURRENT_TIMESTAMP has exactly 17 characters; a longer entry in the list would need this bound
  // raised, or it would never match.
  if (name.size() > 17) return false;  // longer than the longest keyword
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return std::find(std::begin(kSqlKeywords), std::end(kSqlKeywords), upper) !=
         std::end(kSqlKeywords);
}

void append_insert(std::string& out, std::string_view table,
                   std::span<const std::string_view> values) {
  out.append("INSERT INTO ");
  // The name goes in unquoted, so it must already be a plain identifier; sql_table_name makes one
  // for sheets.
  out.append(table);
  out.append(" VALUES (");
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) out.append(", ");
    // Every value becomes a text literal, numbers included: a and 5 for table t give INSERT INTO t
    // VALUES ('a', '5');
    out.append(quote_sql_text(values[k]));
  }
  out.append(");\n");
}

// A heading stays on its line: each line break becomes one blank.
void append_markdown_heading_text(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The CR of a CR LF pair is dropped and the LF gives the blank, so the pair counts as one
    // break. A lone CR falls through and becomes a blank itself.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  }
}

// One table line of the row's texts.
class MarkdownLineFormatter final : public KeptRowFormatter {
 public:
  void format(std::span<const std::string_view> cells, std::string& out) override {
    append_markdown_line(out, cells);
  }
};

class MarkdownBatchWriter final : public BatchWriter {
 public:
  explicit MarkdownBatchWriter(BufferedOutput& out) : out_(out) {}

  std::unique_ptr<RowFormatter> make_formatter() const override {
    return std::make_unique<TextsRowFormatter<MarkdownLineFormatter>>();
  }
  Status place_row(std::string_view sheet, std::span<const cells::JsonCell> cells,
                   std::string_view bytes, std::uint32_t) override {
    if (first_row_) return row(sheet, cells);  // the separator line follows the first row
    return out_.write(bytes);
  }
  Status row(std::string_view, std::span<const cells::JsonCell> cells) override {
    const auto texts = texts_.of(cells);
    line_.clear();
    append_markdown_line(line_, texts);
    if (first_row_) {
      append_markdown_line(line_, markdown_separator_cells(texts));
      first_row_ = false;
    }
    return out_.write(line_);
  }

 private:
  BufferedOutput& out_;
  RowTexts texts_;
  std::string line_;
  bool first_row_ = true;
};

class InsertFormatter final : public KeptRowFormatter {
 public:
  // The batch writer passes no table name, so its statements use the default.
  explicit InsertFormatter(std::string_view table = "exported_table") : table_(table) {}
  void format(std::span<const std::string_view> cells, std::string& out) override {
    append_insert(out, table_, cells);
  }

 private:
  std::string table_;  // a copy per thread
};

using SqlBatchWriter = IndependentRowsWriter<TextsRowFormatter<InsertFormatter>>;

}  // namespace

// Keeps a cell on one line and within its column. Backslashes are doubled as well as pipes
// escaped, or a backslash already before a pipe would cancel the pipe's escape: a\|b becomes
// a\\\|b.
void append_markdown_cell(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\\':
        out.append("\\\\");
        break;
      case '|':
        out.append("\\|");
        break;
      case '\r':
        // Steps over the LF, so that a CR LF pair yields one break tag and not two.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out.append("<br>");
        break;
      case '\n':
        out.append("<br>");
        break;
      default:
        out += text[i];
        break;
    }
  }
}

// Cells a and b|c give | a | b\|c |, and separator cells pass through the escaping unchanged, as |
// --- | --- |.
void append_markdown_line(std::string& out, std::span<const std::string_view> cells) {
  out.append("| ");
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (k > 0) out.append(" | ");
    append_markdown_cell(out, cells[k]);
  }
  out.append(" |\n");
}

std::vector<std::string_view> markdown_separator_cells(std::span<const std::string_view> cells) {
  // The views point to a string literal, so they outlive the argument, of which only the size is
  // used.
  return std::vector<std::string_view>(cells.size(), "---");
}

std::string quote_sql_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (const char c : text) {
    // SQL writes a quote within a literal twice: O'Neil becomes 'O''Neil'. Other bytes,
    // backslashes included, are copied as they are.
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// Makes an identifier from a sheet name, with one underscore for each code point that is not a
// letter, digit or underscore. "2024 sales" gives _2024_sales, "order" gives order_, "a - b" gives
// a___b, and an empty name gives exported_table.
std::string sql_table_name(std::string_view sheet_name) {
  std::string name;
  name.reserve(sheet_name.size());
  bool leading_digit = false;
  for (std::size_t i = 0; i < sheet_name.size();) {
    const std::size_t begin = i;
    // Moves i past one code point, so the text from begin to i is that character's bytes, copied
    // whole when it is kept. Letters beyond ASCII stay as they are.
    const char32_t cp = cells::next_code_point(sheet_name, i, cells::BadUtf8::Report);
    // Malformed bytes become -1, which fails the tests below and so turns into an underscore.
    const auto c = cp == cells::kNotUtf8 ? UChar32{-1} : static_cast<UChar32>(cp);
    if (begin == 0) leading_digit = c >= 0 && u_isdigit(c);
    if (c == '_' || (c >= 0 && (u_isUAlphabetic(c) || u_isdigit(c)))) {
      name.append(sheet_name.substr(begin, i - begin));
    } else {
      name += '_';
    }
  }
  if (name.empty()) return "exported_table";
  if (leading_digit) name.insert(name.begin(), '_');
  // Tested on the finished name, since replaced characters can form a keyword: "current date"
  // becomes current_date and then current_date_.
  if (is_sql_keyword(name)) name += '_';
  return name;
}

std::unique_ptr<BatchWriter> make_markdown_batch_writer(BatchContext& ctx) {
  return std::make_unique<MarkdownBatchWriter>(ctx.out);
}

std::unique_ptr<BatchWriter> make_sql_batch_writer(BatchContext& ctx) {
  return std::make_unique<SqlBatchWriter>(ctx.out);
}

Status write_markdown_sheets(SheetsContext& ctx) {
  auto opened = open_text_output(ctx);
  if (!opened) return fail(std::move(opened.error()));
  BufferedOutput* out = *opened;
  const KeptFormatterFactory make = [] { return std::make_unique<MarkdownLineFormatter>(); };
  std::string line;
  for (std::size_t i = 0; i < ctx.sheets.size(); ++i) {
    const SheetRows& sheet = ctx.sheets[i];
    // The last table line already ended in a line break, so two more leave two blank lines between
    // a table and the next heading.
    line.assign(i > 0 ? "\n\n## " : "## ");
    append_markdown_heading_text(line, sheet.sheet->name);
    line.append("\n\n");
    if (auto st = out->write(line); !st) return st;
    bool first = true;
    auto visited =
        sheet.for_each_kept_formatted(make, [&](const KeptRow& row, std::string_view bytes) {
          ctx.progress.row();
          // Only the first kept row of a sheet can be its header, so first starts anew for each
          // sheet. Without the option no separator line is written.
          const bool header = first && ctx.request.options.includeHeader;
          first = false;
          if (!header) return out->write(bytes);
          // One write, as the header line and its separator were always written.
          line.assign(bytes);
          append_markdown_line(line, markdown_separator_cells(row.cells));
          return out->write(line);
        });
    if (!visited) return visited;
  }
  return out->close();
}

Status write_sql_sheets(SheetsContext& ctx) {
  auto opened = open_text_output(ctx);
  if (!opened) return fail(std::move(opened.error()));
  BufferedOutput* out = *opened;
  for (const SheetRows& sheet : ctx.sheets) {
    const std::string table = sql_table_name(sheet.sheet->name);
    // The reference to table holds because the factory is made and used within one iteration; each
    // InsertFormatter then keeps its own copy.
    const KeptFormatterFactory make = [&table] { return std::make_unique<InsertFormatter>(table); };
    auto visited = sheet.for_each_kept_formatted(
        make, [&](const KeptRow&, std::string_view insert) { return out->write(insert); });
    if (!visited) return visited;
    // An empty line ends each sheet's statements, the last sheet's too.
    if (auto st = out->write("\n"); !st) return st;
  }
  return out->close();
}

}  // namespace ll::exports

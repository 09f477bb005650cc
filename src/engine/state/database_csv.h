// Database rows as CSV text: the export writes a UTF-8 text with a
// byte-order mark, a header line of the field names and one line per row
// (numbers as decimals, strings quoted with inner quotes doubled, every
// field followed by a comma); the import reads that structure loosely,
// UTF-8 or in the game's code page, and writes the cells into existing
// rows. Used by the database CSV command.
// Bad input: the parser never reads past the text (an escape whose length
// runs past it is cut there) and always advances; cells of rows the type
// lacks are not written; a number field without digits reads 0.
// Main thread (the import uses the shared DataReadStream).
#pragma once
#include <cstdint>
#include <string>

struct Game_DataBase;

std::string BuildDatabaseCsvText(const Game_DataBase& database, int32_t type, int32_t firstData, int32_t count);
// Replaces the file whole (UTF-8 path); false when it cannot be written,
// which leaves an earlier file as it was. Nothing is reported.
bool ExportDatabaseCsv(const Game_DataBase& database, const std::string& path, int32_t type, int32_t firstData,
                       int32_t count);
// The rows read; with `store` the cells go into rows firstData on.
int32_t ParseDatabaseCsv(Game_DataBase& database, const std::string& text, int32_t type, int32_t firstData,
                         int32_t maxRows, bool store);
// Reads the file through the file layer; a missing file is reported and
// gives 0.
int32_t ImportDatabaseCsv(Game_DataBase& database, const std::string& path, int32_t type, int32_t firstData,
                          int32_t maxRows, bool store);

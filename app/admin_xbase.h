#pragma once
// The xBase sub-commands of orderentry-admin. They return the exit code (0 done, 1 refused or not
// found, 2 wrong usage), write their messages to the streams given and throw nothing.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace oe::admin {

// import-zipcodes FILE.dbf [--field NAME] [--codepage N]: copies FILE.dbf into `dataDir` as
// Zipcodes.dbf and builds Zipcodes.mdx with tag ZIP on the zip-code field: the one named by
// --field, else the first of ZIP, ZIPCODE, ZIP_CODE, ZIPCD, ZIP5, POSTAL, POSTALCODE, POSTAL_CODE,
// POSTCODE (any case). That field must hold zip codes (a C field whose live values are five digits,
// or ZIP+4); the table must also have character fields CITY and STATE; a name the command picks
// by that is used by two fields is refused. Every live record must read as text in the table's
// code page (as check reads it); --codepage N names the code page of a file whose header names
// none or another, and the copy's header then names N. A dBASE III/IV table is copied with its
// records as they are; a dBASE II or 7, FoxPro or Visual FoxPro table is written as a dBASE III table
// of the fields that layout holds (the others are named in a note). The copy marks the production
// index in its header (table byte 28, and the zip field's index flag only). A file that is not a
// usable DBF, or lacks the fields, is refused with what is missing; on any failure the data folder
// is left exactly as it was (both files are written to temporary names in the folder and renamed
// into place, the old pair restored if the second rename fails). Shows a progress bar on `err`
// when that is the terminal's standard error.
int importZipcodes(const std::vector<std::string>& args, const std::filesystem::path& dataDir, std::ostream& out,
                   std::ostream& err);

// reindex-zipcodes [--field NAME]: builds Zipcodes.mdx anew from the data folder's Zipcodes.dbf,
// on the field given, else the C field the table marks as indexed when it holds zip codes, else
// the first of the names import-zipcodes looks for; the field must hold zip codes, as for import.
// Only the index is written (by a temporary file and a rename): the table keeps every byte.
int reindexZipcodes(const std::vector<std::string>& args, const std::filesystem::path& dataDir, std::ostream& out,
                    std::ostream& err);

// The problems of the data folder's zip-code files, each with its repair: files missing or not
// readable, live records whose bytes are no text in the table's code page, a tag ZIP that is not
// on the table's field of zip codes, and one that does not hold every record once, in key order,
// under the key its record holds. Empty when sound.
std::vector<std::string> checkZipcodes(const std::filesystem::path& dataDir);

// inspect FILE.dbf [--tag NAME] [--seek KEY]: the table's structure and record count; the tags of
// its index file (FILE.mdx beside it) with key type and length, expression, unique and FOR clause,
// each checked for soundness (a character tag another writer sorted in another order, letters
// without regard to case or dictionary order, is sound when consistent in it, and is then walked
// and sought in that order); with --tag the record numbers in that tag's order; with --seek the
// live record whose key is KEY (in the tag given, or the only tag), field by field. Exit 1 when a
// file is refused, a tag is unsound or unknown, or the key is not found.
int inspectXbase(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace oe::admin

/*
 * Writes an XLSX workbook with Python's openpyxl. The sheets go to path.json and a small script to
 * path.py. /usr/bin/python3 runs the script on both files, and the two helper files are removed
 * whatever the outcome.
 */
#include "temp_files.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace qv::test {

bool write_workbook(const std::string& path, const Value& sheets) {
  const auto sheets_file = path + ".json";
  {
    std::ofstream out(sheets_file, std::ios::binary);
    // The script reads this back with json.load, so null cells arrive as None and are skipped,
    // leaving those cells empty.
    out << sheets.dump();
  }
  // The Debian python carries openpyxl; a python found first on PATH may not.
  const std::string script =
      "import json,sys,openpyxl\n"
      "sheets=json.load(open(sys.argv[1]))\n"
      "wb=openpyxl.Workbook()\n"
      "wb.remove(wb.active)\n"
      "for s in sheets:\n"
      "  ws=wb.create_sheet(s['title'])\n"
      "  for r,row in enumerate(s['rows'],1):\n"
      "    for c,v in enumerate(row,1):\n"
      "      if v is not None: ws.cell(row=r,column=c,value=v)\n"
      "wb.save(sys.argv[2])\n";
  const auto script_file = path + ".py";
  {
    std::ofstream out(script_file, std::ios::binary);
    out << script;
  }
  // Each path is wrapped in single quotes for the shell, and only a zero status from system counts
  // as success.
  const std::string command = "/usr/bin/python3 '" + script_file + "' '" + sheets_file + "' '" + path + "'";
  const int status = std::system(command.c_str());
  std::remove(sheets_file.c_str());
  std::remove(script_file.c_str());
  return status == 0;
}

}  // namespace qv::test

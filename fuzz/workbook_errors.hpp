#pragma once
// Shared by the workbook fuzz targets: a workbook operation either answers or fails with
// one of the four fixed texts; anything else is a fault.

#include <cstdlib>
#include <string_view>

#include "platform/error/error.hpp"

namespace qv::fuzz {

template <class T>
void check_workbook_error(const Result<T>& result) {
  if (result) return;
  const std::string_view text = result.error().message;
  if (text != "Cannot open Excel file" && text != "No sheets found" && text != "Error reading worksheet" &&
      text != "Excel file is empty") {
    std::abort();
  }
}

}  // namespace qv::fuzz

// What reading reports writes of them: a summary for people, the reports as data, or nothing
// (when only the view is wanted).
#pragma once

enum class ReadFormat { Summary, Json, JsonLines, Csv, Nothing };

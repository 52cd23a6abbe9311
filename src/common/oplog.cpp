/*
 * Inserts one sys_log row per call, stamped with clock::now(), and drops the result, so callers
 * never learn of a failure.
 */
#include "common/oplog.h"

#include "base/clock.h"

namespace cv {
namespace {

// logAction binds its values in this column order.
constexpr const char* kInsertLog = R"(
INSERT INTO sys_log(username, module, action, object_id, content, create_time)
VALUES(?, ?, ?, ?, ?, ?))";

} // namespace

void logAction(Manager& db, std::string_view actor, std::string_view module,
               std::string_view action, std::string_view objectId, std::string_view content) {
  CV_IGNORE(db.DB().exec(kInsertLog, actor, module, action, objectId, content, clock::now()));
}

} // namespace cv

#pragma once

#include <string>

#include <kovra/core/export.h>

namespace kovra::core {

// The root path a schema file's "root_path" stands for, with ${NAME}
// references expanded. A URI (a text of three characters or more holding
// "://") and a path that is absolute or begins with a separator stay as they
// are; Windows forms count as well on every platform (C:\show, C:/show,
// \\server\share, \show), since roots are compared in either form. Any other
// path (show, ../show, ".", "", C:show) is joined to the directory of the
// schema file, made absolute and lexically normal.
KOVRA_API std::string resolveSchemaRootPath(const std::string& root_path,
                                            const std::string& schema_file);

}  // namespace kovra::core

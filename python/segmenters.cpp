#include <memory>

#include <kovra/segmenters/filesystem_segmenter.h>
#include <kovra/segmenters/uri_segmenter.h>

#include "bindings.h"

namespace kovra::python {

// The built-in segmenters, constructible from Python; their operations are
// the inherited ISegmenter methods.
void bindSegmenters(py::module_& m) {
    using segmenters::FilesystemSegmenter;
    using segmenters::URISegmenter;
    py::class_<FilesystemSegmenter, ISegmenter, std::shared_ptr<FilesystemSegmenter>>(m, "FilesystemSegmenter")
        .def(py::init<>());
    py::class_<URISegmenter, ISegmenter, std::shared_ptr<URISegmenter>>(m, "URISegmenter").def(py::init<>());
}

}  // namespace kovra::python

#include "bindings.h"

namespace kovra::python {

// Box and the twenty record classes, in the order Python programs see them.
void bindRecordTypes(py::module_& m) {
    bindBox(m);
    bindPlaceholderValue(m);
    bindConfigRecords(m);      // KovraConfig, KovraParseOptions, ResolvedValue, KovraSchemaInfo
    bindResultRecords(m);      // KovraResolveMatch, KovraContextResolve, KovraPathResolve
    bindFunctorRecords(m);     // FunctorOutput, FunctorContext, ParseResult, FormatResult,
                               // ExternalResource, KovraFunctorInfo
    bindExpressionRecords(m);  // ExpressionInput, KovraExpression, KovraExpressionGraph
    bindTarget(m);
    bindKovraSegment(m);
    bindKovraSchema(m);
}

}  // namespace kovra::python

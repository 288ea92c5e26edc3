// The DICOM module of OrvaneRbld (rbld_dicom_module.h).
#include "rbld_dicom_module.h"

#include "dicom/dicom_export.h"

// C linkage keeps the exported name unmangled for the lookup by name. All four pointers are
// dereferenced without a check.
extern "C" __attribute__((visibility("default"))) void
OrvaneRbldExportDicom(const orvane::RbldDicomCall& call) {
    (void)orvane::dicom::ExportDicomForDescriptor(*call.descriptor, *call.settingsFile, call.percentile,
                                                  *call.log, *call.context);
}

// The two kinds of message source. Both the decoder (which reads a .po
// header's charset= first) and the readers need it, so it sits below both.
#ifndef TRAMOLE_TOOLS_QDF_SOURCEKIND_H
#define TRAMOLE_TOOLS_QDF_SOURCEKIND_H

enum SourceKind { SOURCE_PO, SOURCE_KV };

#endif

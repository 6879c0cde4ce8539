// Window-free drawing that includes the diagram window: refused as well.
#include "diagram/DrawDiagram.h"
#include "diagram/windows/DiagramForm.h"

#pragma once
// The UTDF exchange as the file roads and the model see it: the services
// the program installs at start-up. What the tables and conversions built so
// far make possible is answered here; the imports and exports still answer
// as the null object does (reported as not available, never as done).
#include "documents/UtdfServices.h"

// Forgets the UTDF data kept from earlier imports and exports: the node list,
// the common timing-plan IDs and the [Network] values.
void CleanUTDFData();

class TUtdfExchange : public IUtdfServices {
 public:
  void CleanUTDFData() override;
  bool Implements(const char* Member) const override;
};

// The program's one exchange object.
TUtdfExchange& UtdfExchange();

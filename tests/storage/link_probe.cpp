// Links the store the way the executable does, asked to export everything it can (-rdynamic): the
// SQLCipher inside must still stay out of the dynamic symbol table.
#include "storage/database.h"

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  return orvanel::init_db(orvanel::app_paths_for(argv[1])) ? 0 : 1;
}

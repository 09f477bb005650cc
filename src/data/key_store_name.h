// Where the archive key provision keeps the installation's key store: the
// file "TgagYqic.pswh" in the data folder "Data/" beside the program. The
// key provision reads and writes it under this name only; the name is no
// secret, the contents are scrambled.
#pragma once

inline constexpr char kKeyStoreFolder[] = "Data/";
inline constexpr char kKeyStoreFileName[] = "TgagYqic.pswh";

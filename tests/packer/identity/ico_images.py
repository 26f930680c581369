# Splits an .ico into its images, as the file's own directory places them: ico_images.py
# FILE.ico FOLDER writes FOLDER/1, FOLDER/2, ... Standard library only.
import struct
import sys

data = open(sys.argv[1], "rb").read()
count = struct.unpack_from("<H", data, 4)[0]
for i in range(count):
    size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
    with open(f"{sys.argv[2]}/{i + 1}", "wb") as f:
        f.write(data[offset:offset + size])
print(count)

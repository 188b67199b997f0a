placeholder: the stand-in menu only needs the file

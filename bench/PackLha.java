// Packs a folder tree into an LHA archive with one compression method, through
// jLHA's library (Debian package libjlha-java), header level 2. Files are
// written in sorted path order; folders get no entries of their own (every
// extractor creates them from the file paths).
//
// Usage: java -cp /usr/share/java/jlha.jar:. PackLha <method, e.g. -lh5-> <folder> <archive>
import java.io.*;
import java.util.*;
import jp.gr.java_conf.dangan.util.lha.*;

public class PackLha {
  static void collect(File dir, String prefix, List<String> out) {
    String[] names = dir.list();
    Arrays.sort(names);
    for (String n : names) {
      File f = new File(dir, n);
      if (f.isDirectory()) {
        collect(f, prefix + n + "/", out);
      } else if (f.isFile()) {
        out.add(prefix + n);
      }
    }
  }

  public static void main(String[] args) throws IOException {
    String method = args[0];
    File root = new File(args[1]);
    List<String> paths = new ArrayList<>();
    collect(root, "", paths);
    byte[] buf = new byte[1 << 16];
    try (OutputStream fos = new BufferedOutputStream(new FileOutputStream(args[2]), 1 << 16)) {
      LhaOutputStream lha = new LhaOutputStream(fos);
      for (String p : paths) {
        File f = new File(root, p);
        LhaHeader h = new LhaHeader(p, new Date(1700000000000L));
        h.setCompressMethod(method);
        h.setHeaderLevel(2);
        lha.putNextEntry(h);
        try (InputStream in = new BufferedInputStream(new FileInputStream(f), 1 << 16)) {
          for (int n; (n = in.read(buf)) > 0; ) lha.write(buf, 0, n);
        }
        lha.closeEntry();
      }
      lha.close();
    }
  }
}

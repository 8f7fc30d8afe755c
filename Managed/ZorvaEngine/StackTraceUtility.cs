using System;
using System.Diagnostics;
using System.Reflection;
using System.Text;

namespace ZorvaEngine
{
    // Turns managed stack traces and exceptions into the text the engine logs. Frames
    // with a known source location end in "(at <file>:<line>)", the marker the engine
    // looks for to find the first script frame.
    public class StackTraceUtility
    {
        static string s_ProjectFolder = "";

        public static void SetProjectFolder(string folder)
        {
            s_ProjectFolder = folder ?? "";
            if (s_ProjectFolder.Length > 0 && !s_ProjectFolder.EndsWith("/"))
                s_ProjectFolder += "/";
        }

        public static string ExtractStackTrace()
        {
            // Skip this frame: the trace starts at whoever asked.
            return ExtractFormattedStackTrace(new StackTrace(1, true));
        }

        public static string ExtractStringFromException(object exception)
        {
            Exception e = exception as Exception;
            if (e == null)
                return "";

            StringBuilder trace = new StringBuilder();
            string message = DescribeException(e);
            Exception inner = e;
            while (inner != null)
            {
                trace.Append(ExtractFormattedStackTrace(new StackTrace(inner, true)));
                inner = inner.InnerException;
                if (inner != null)
                    trace.Append("Rethrow as ").Append(DescribeException(inner)).Append('\n');
            }
            return message + "\n" + trace.ToString();
        }

        static string DescribeException(Exception e)
        {
            string name = e.GetType().Name;
            if (string.IsNullOrEmpty(e.Message))
                return name;
            return name + ": " + e.Message;
        }

        // The managed body of an internal call with a fast path (the generated members beside
        // which a "__Fast" call is declared): an ordinary internal call shows no frame of its own.
        static bool IsFallbackFrame(MethodBase method)
        {
            Type type = method.DeclaringType;
            if (type.Namespace != "ZorvaEngine" || type.Assembly != typeof(StackTraceUtility).Assembly)
                return false;
            const BindingFlags any = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance |
                                     BindingFlags.DeclaredOnly;
            return method.Name.EndsWith("__Slow", StringComparison.Ordinal) || type.GetMethod(method.Name + "__Fast", any) != null;
        }

        static string ExtractFormattedStackTrace(StackTrace stackTrace)
        {
            StringBuilder text = new StringBuilder(255);
            for (int i = 0; i < stackTrace.FrameCount; i++)
            {
                StackFrame frame = stackTrace.GetFrame(i);
                MethodBase method = frame.GetMethod();
                if (method == null)
                    continue;
                Type type = method.DeclaringType;
                if (type == null || BehaviourPass.IsPassFrame(method) || IsFallbackFrame(method))
                    continue;

                if (!string.IsNullOrEmpty(type.Namespace))
                    text.Append(type.Namespace).Append('.');
                text.Append(type.Name).Append(':').Append(method.Name).Append('(');
                ParameterInfo[] parameters = method.GetParameters();
                for (int p = 0; p < parameters.Length; p++)
                {
                    if (p > 0)
                        text.Append(", ");
                    text.Append(parameters[p].ParameterType.Name);
                }
                text.Append(')');

                string file = frame.GetFileName();
                if (!string.IsNullOrEmpty(file))
                {
                    file = file.Replace('\\', '/');
                    if (s_ProjectFolder.Length > 0 && file.StartsWith(s_ProjectFolder))
                        file = file.Substring(s_ProjectFolder.Length);
                    text.Append(" (at ").Append(file).Append(':').Append(frame.GetFileLineNumber()).Append(')');
                }
                text.Append('\n');
            }
            return text.ToString();
        }
    }
}

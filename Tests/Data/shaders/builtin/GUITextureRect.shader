Shader "__GUI_TEXTURE_RECT_SHADER" {
 Properties { _GUIColor ("Color", COLOR) = (.5,.5,.5,.5) _MainTex ("Texture", RECT) = "dummy" {}
 }
 SubShader { Lighting Off Blend SrcAlpha OneMinusSrcAlpha Cull Off ZWrite Off Fog { Mode Off } ZTest Always
 Pass { Color [_GUIColor] SetTexture [_MainTex] {combine primary * texture DOUBLE, primary * texture DOUBLE} }
} Fallback off }